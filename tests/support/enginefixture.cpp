/*
 * Implements the engine-state guard and the sample kit, plus two helpers that turn a kit script
 * into cuts and a refusal message into the names it lacks. The guard copies program-wide state
 * when it is built and writes it back when it goes away.
 */
#include "support/enginefixture.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "support/testutil.h"

namespace qmtest {

// owned_ keeps what Exchange hands back for the nullptr put in its place.
ScopedEngineState::ScopedEngineState()
    : options_(*OptionData),
      sites_(DataSites()),
      refresh_(TAcisDB::ReferenceRefresh),
      registrar_(TSQLiteDb::FunctionRegistrar),
      debug_(DebugMode),
      acis_(AcisDB),
      owned_(AcisDBOwner().Exchange(nullptr)) {}

// Delegating saves everything before these three changes, so the destructor undoes them as well.
ScopedEngineState::ScopedEngineState(const std::filesystem::path &db_folder) : ScopedEngineState() {
  OptionData->DbFolder = db_folder.string();
  OptionData->BuiltFromSite = 0;
  TAcisDB::ReferenceRefresh = nullptr;
}

ScopedEngineState::~ScopedEngineState() {
  *OptionData = options_;
  DataSites() = sites_;
  TAcisDB::ReferenceRefresh = refresh_;
  TSQLiteDb::FunctionRegistrar = registrar_;
  DebugMode = debug_;
  // Whatever was opened through the owner during the test is closed before the saved object is
  // handed back.
  AcisDBOwner().Close();
  AcisDBOwner().Exchange(std::move(owned_));
  AcisDB = acis_;
}

const std::filesystem::path &SmallKit() {
  struct Kit {
    TempDir dir;
    Kit() {
      std::string cmd = "python3 \"" + (SourceDir() / "scripts/samplekit/make.py").string() +
                        "\" --size small --out \"" + dir.path().string() + "\" > /dev/null";
      if (std::system(cmd.c_str()) != 0) throw std::runtime_error("the sample kit could not be made");
    }
  };
  // A static whose initialization throws is tried again at the next call, so a failed make.py does
  // not stick.
  static const Kit kit;  // removed with its folder when the program ends
  return kit.dir.path();
}

std::vector<KitScriptCut> KitScriptCuts(const std::string &file) {
  const std::string text = ReadFile(SmallKit() / "scripts" / file);
  std::vector<std::pair<std::size_t, std::string>> drops;  // where each begins, its name
  // The name runs from the first '.' after each DROP to the next ';'. For example, "DROP VIEW
  // s.v1;" gives "v1".
  for (std::size_t at = text.find("DROP "); at != std::string::npos; at = text.find("DROP ", at + 1)) {
    const std::size_t name = text.find('.', at) + 1;
    drops.emplace_back(at, text.substr(name, text.find(';', name) - name));
  }
  std::vector<KitScriptCut> cuts;
  // Starting at k = 1 leaves out a cut before the first drop. With three drops there are two cuts,
  // one lacking {2nd, 3rd} and one lacking {3rd}.
  for (std::size_t k = 1; k < drops.size(); ++k) {
    KitScriptCut cut{text.substr(0, drops[k].first), {}};
    for (std::size_t l = k; l < drops.size(); ++l) cut.lacking.push_back(drops[l].second);
    std::sort(cut.lacking.begin(), cut.lacking.end());
    cuts.push_back(cut);
  }
  return cuts;
}

std::vector<std::string> NamesLacking(const std::string &utf8) {
  const std::size_t end = utf8.find(" を作る文がありません"), start = utf8.rfind(": ", end);
  std::vector<std::string> names;
  if (end == std::string::npos || start == std::string::npos) return names;
  // The appended "、" makes the last name end like the others. For example, ": a、b を作る文がありません"
  // gives a and b.
  const std::string comma = "、", list = utf8.substr(start + 2, end - start - 2) + comma;
  for (std::size_t at = 0, next; (next = list.find(comma, at)) != std::string::npos; at = next + comma.size())
    names.push_back(list.substr(at, next - at));
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qmtest
