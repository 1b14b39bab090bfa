/*
 * Opens web look-ups and spreadsheet programs for the result windows. Each look-up joins a site
 * from LookupSites with the term, encoded the way that site expects, and hands the address to the
 * shell with the program folder as working folder. The term is encoded as percent-encoded UTF-8,
 * as the ISO name from the query object, or as the raw ISO name with four characters escaped.
 * Spreadsheet exports start a new automation instance, show it, then add or open a workbook and
 * select A1 on its first sheet. A failing automation call ends in a message naming the program.
 * The export to the office suite instead streams the HTML through a temporary file.
 */
#include "ui/QlmExportUtils.h"

#include <chrono>
#include <cstdio>
#include <system_error>

#include "components/QtServices.h"
#include "engine/UiServices.h"
#include "engine/acdb.h"
#include "engine/options.h"
#include "platform/Automation.h"
#include "platform/cp932.h"
#include "platform/fspath.h"
#include "ui/ShellServices.h"

using namespace cp932::literals;

namespace {

// An empty folder when no options are loaded.
std::string ProgramFolder() { return OptionData ? OptionData->ProgramFolder : std::string(); }

void ShellOpen(QWidget *window, const std::string &address) {
  ShellServices().ShellExecute(window, "open", address, "", ProgramFolder(), SW_SHOWDEFAULT);
}

// A URL component: unreserved characters stay, every other byte is escaped.
std::string EncodeComponent(std::string_view s) {
  // Letters, digits and - . _ ~ pass through; every other byte becomes % and two upper-case hex
  // digits, so a space (0x20) becomes %20.
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// The ways a term goes into an address.
std::string Utf8Term(const std::string &term) { return PercentEncodeAll(cp932::ToUtf8(term)); }
// Without a query object, the term is used as given.
std::string IsoName(const std::string &term) { return AcisDB ? AcisDB->GetIso(term) : term; }
std::string IsoTerm(const std::string &term) { return PercentEncodeAll(IsoName(term)); }
// A search engine reads its query as UTF-8: an ingredient without an ISO name goes there by
// its Japanese name, which would arrive garbled in the program's code page. An ISO name is
// ASCII and the same either way.
std::string Utf8IsoTerm(const std::string &term) { return Utf8Term(IsoName(term)); }
// The ISO name as it stands, except the four characters that would end the value or
// change its meaning inside a query ("%", "&", "#", "+").
std::string RawIsoTerm(const std::string &term) {
  std::string out;
  for (char c : IsoName(term)) {
    switch (c) {
      case '%': out += "%25"; break;
      case '&': out += "%26"; break;
      case '#': out += "%23"; break;
      case '+': out += "%2B"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string SiteSearch(const std::string &term, const std::string &site) {
  // The term and the site are appended as given, so each caller passes them already encoded.
  return LookupSites().WebSearch + "/search?hl=ja&as_q=" + term + "&as_sitesearch=" + site;
}

// The spreadsheet programs reached by automation, and their failure texts.
const char *FailureText(int kind) {
  // Any kind not listed gets the last text.
  switch (kind) {
    case ssWPS: return "WPS Spreadsheets の起動もしくは処理に失敗しました";
    case ssJustCalc: return "JustCalc の起動もしくは処理に失敗しました";
    case ssCalc: return "OpenOffice Calc の起動もしくは処理に失敗しました";
    default: return "Excel の起動もしくは処理に失敗しました";
  }
}

// Always a new instance: a running one is never attached to.
TOleObjectPtr StartSpreadsheet(int kind) {
  // For the first kind, an EOleSysError from the first server name leads to a second try with the
  // other name. Any kind without a server here throws EOleSysError naming the kind's number.
  switch (kind) {
    case ssWPS:
      try {
        return Automation().CreateOleObject("KET.Application");
      } catch (const EOleSysError &) {
        return Automation().CreateOleObject("ET.Application");
      }
    case ssJustCalc: return Automation().CreateOleObject("JustCalc.Application");
    case ssExcel: return Automation().CreateOleObject("Excel.Application");
    default: throw EOleSysError("no automation server for spreadsheet kind " + std::to_string(kind));
  }
}

}  // namespace

std::string GetSpecialFolderPath(int csidl) {
  std::string path = SpecialFolderPath(csidl);
  // A longer path is cut to 260 bytes.
  if (path.size() > 260) path.resize(260);
  return path;
}

// Returns a bare file name, not joined to the folder; an empty folder means the current directory
// is checked.
std::string MakeTempFileName(const std::string &ext, const std::string &folder) {
  // The counter is seeded once from the steady clock and shared by every call, so successive calls
  // try successive numbers.
  static unsigned next = static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count() / 1000);
  std::filesystem::path dir = FsPath(folder.empty() ? std::string(".") : folder);
  char buf[8];
  for (int tries = 0; tries < 0x10000; ++tries) {
    // Each try takes the low 16 bits of the counter in hex and skips 0: a counter of 0x1A2B3 gives
    // "A2B3" plus ext. A name is returned only when it does not exist in the folder and the
    // existence check itself did not fail.
    unsigned u = next++ & 0xFFFF;
    if (u == 0) continue;
    std::snprintf(buf, sizeof buf, "%X", u);
    std::string name = buf + ext;
    std::error_code ec;
    if (!std::filesystem::exists(dir / FsPath(name), ec) && !ec) return name;
  }
  // After 65536 tries, with every name taken or uncheckable, the next name is returned unchecked.
  std::snprintf(buf, sizeof buf, "%X", next++ & 0xFFFF);
  return buf + ext;
}

std::string PercentEncodeAll(std::string_view bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // Every byte becomes three characters, letters included: "ab" gives "%61%62".
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    out.push_back('%');
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

void OpenFileForEdit(QWidget *window, const std::string &file_name) {
  std::error_code ec;
  // Does nothing for an empty name, for a path that is not a regular file, or when the check
  // fails.
  if (file_name.empty() || !std::filesystem::is_regular_file(FsPath(file_name), ec)) return;
  ShellServices().ShellExecute(window, "edit", file_name, "", ProgramFolder(), SW_SHOWDEFAULT);
}

TLookupSites &LookupSites() {
  // One set of sites for the whole program, made on first use.
  static TLookupSites sites;
  return sites;
}

void OpenWebSearch(QWidget *window, const std::string &term) {
  ShellOpen(window, LookupSites().WebSearch + "/search?q=" + Utf8Term(term));
}

void OpenFoundationSiteSearch(QWidget *window, const std::string &term) {
  // Only this look-up encodes its site value; the others pass theirs as configured.
  ShellOpen(window, SiteSearch(Utf8IsoTerm(term), EncodeComponent(LookupSites().FoundationSite)));
}

void OpenProductLabSiteSearch(QWidget *window, const std::string &term) {
  ShellOpen(window, SiteSearch(Utf8IsoTerm(term), LookupSites().ProductLabSite));
}

void OpenChemicalInfoSearch(QWidget *window, const std::string &term) {
  ShellOpen(window, LookupSites().ChemicalInfo +
                        "/dsifc/servlet/SearchApp?appkind=pestressearch&searchkind=list_page&searchcondition="
                        "chemical&key=" +
                        IsoTerm(term));
}

void OpenPesticideDatabasePage(QWidget *window, const std::string &term) {
  // The ISO name goes in almost raw; RawIsoTerm escapes only four characters.
  ShellOpen(window, LookupSites().PesticideDatabase + "/prdb/details.pl?nname=" + RawIsoTerm(term) + "&mode=mn");
}

void OpenPlantDiseaseSiteSearch(QWidget *window, const std::string &term) {
  ShellOpen(window, SiteSearch(Utf8Term(term), LookupSites().PlantDiseaseSite));
}

void OpenFarmProductSearch(QWidget *window, const std::string &term) {
  ShellOpen(window, LookupSites().FarmProducts + "/db/products/product_search?q=" + Utf8Term(term));
}

void OpenPestControlSiteSearch(QWidget *window, const std::string &term) {
  ShellOpen(window, SiteSearch(Utf8Term(term), LookupSites().PestControlSite));
}

void OpenOnlineDictionary(QWidget *window, const std::string &term) {
  ShellOpen(window, LookupSites().OnlineDictionary + "/content/" + Utf8Term(term));
}

void PasteClipboardToSpreadsheet(int kind) {
  try {
    TOleObjectPtr app = StartSpreadsheet(kind);
    app->Set("Visible", true);
    TOleObjectPtr book = app->Obj("WorkBooks")->Obj("Add");
    TOleObjectPtr sheet = book->Obj("WorkSheets", {std::int64_t{1}});
    // The first sheet is activated and A1 selected so the paste lands at the top-left; selecting
    // A1 again afterwards leaves only that cell selected.
    sheet->Call("Activate");
    sheet->Obj("Range", {std::string("A1")})->Call("Select");
    sheet->Call("Paste");
    sheet->Obj("Range", {std::string("A1")})->Call("Select");
  } catch (const EOleError &) {
    // Any automation failure along the way, from starting the program to the paste, ends in this
    // message.
    MsgBox(cp932::FromUtf8(FailureText(kind)), "Quillmar", MB_OK);
  }
}

void OpenFileInSpreadsheet(int kind, const std::string &file_name) {
  try {
    TOleObjectPtr app = StartSpreadsheet(kind);
    app->Set("Visible", true);
    TOleObjectPtr book = app->Obj("WorkBooks")->Obj("Open", {file_name});
    TOleObjectPtr sheet = book->Obj("WorkSheets", {std::int64_t{1}});
    sheet->Call("Activate");
    sheet->Obj("Range", {std::string("A1")})->Call("Select");
  } catch (const EOleError &) {
    MsgBox(cp932::FromUtf8(FailureText(kind)), "Quillmar", MB_OK);
  }
}

void ExportHtmlToOfficeCalc(const std::string &html, const std::string &title) {
  TBusyCursor busy;
  try {
    TOleObjectPtr manager = Automation().CreateOleObject("com.sun.star.ServiceManager");
    // Each property is the suite's PropertyValue struct, made through the bridge and holding a
    // name and a value.
    auto property = [&](const std::string &name, TOleValue value) -> TOleValue {
      TOleObjectPtr p = manager->Obj("Bridge_GetStruct", {std::string("com.sun.star.beans.PropertyValue")});
      p->Set("Name", name);
      p->Set("Value", value);
      return p;
    };
    TOleObjectPtr temp = manager->Obj("createInstance", {std::string("com.sun.star.io.TempFile")});
    // The HTML web-query filter reads the page from InputStream, which is the temp file written
    // below; the title names the new document.
    TOleValue properties = OleArray({property("FilterName", std::string("calc_HTML_WebQuery")),
                                     property("DocumentTitle", title), property("InputStream", temp)});
    TOleObjectPtr out = manager->Obj("createInstance", {std::string("com.sun.star.io.TextOutputStream")});
    out->Call("setOutputStream", {temp});
    out->Call("setEncoding", {std::string("Shift_JIS")});
    out->Call("writeString", {html});
    out->Call("closeOutput");
    // Writing left the stream position at the end; rewinding lets the loader read the page from
    // its first byte.
    temp->Call("seek", {std::int64_t{0}});
    TOleObjectPtr desktop = manager->Obj("createInstance", {std::string("com.sun.star.frame.Desktop")});
    // private:stream makes the loader take the document from the InputStream property, and _blank
    // opens it in a new frame.
    desktop->Call("loadComponentFromURL",
                  {std::string("private:stream"), std::string("_blank"), std::int64_t{0}, properties});
  } catch (const EOleSysError &) {
    // The suite is missing or its program did not start. The system's own text names a class
    // string or a path; the user is told which program could not be started, as for the
    // other spreadsheets, and the failure still goes to the caller.
    throw EOleSysError(cp932::FromUtf8(FailureText(ssCalc)));
  }
}
