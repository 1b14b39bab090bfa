// Small helpers shared by the editor's command, undo and message tests.
#pragma once

#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "components/editor/QmEdit.h"
#include "platform/cp932.h"

namespace qmedit_test {

inline std::string S(const char *utf8) { return cp932::FromUtf8(utf8); }

// The lines (UTF-8 in the source) as the editor's text: CP932 joined with CR LF.
inline std::string Join(std::initializer_list<const char *> lines) {
  std::string text;
  bool first = true;
  for (const char *l : lines) {
    if (!first) text += "\r\n";
    first = false;
    text += S(l);
  }
  return text;
}

// An editor holding the given lines, driven through its command processor.
struct Editor {
  TQmEdit e;
  explicit Editor(std::initializer_list<const char *> lines, TQmEditorOptions options = QM_DEFAULT_OPTIONS) {
    e.resize(400, 200);
    e.SetOptions(options);
    e.SetText(Join(lines));
  }
  void Cmd(TQmEditorCommand c, char ch = 0, void *data = nullptr) { e.CommandProcessor(c, ch, data); }
  void Type(const std::string &bytes) {
    for (char c : bytes) Cmd(ecChar, c);
  }
  void At(int x, int y) { e.SetCaretXY({x, y}); }
  std::string Text() const { return e.GetText(); }
};

// Seeded choices, so that a failing seed replays alone.
struct Rng {
  std::mt19937 gen;
  explicit Rng(unsigned seed) : gen(seed) {}
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
  bool Chance(int percent) { return Int(1, 100) <= percent; }
  template <typename T, std::size_t N>
  const T &Pick(const T (&a)[N]) { return a[Int(0, static_cast<int>(N) - 1)]; }
  template <typename T>
  T Pick(std::initializer_list<T> l) { return l.begin()[Int(0, static_cast<int>(l.size()) - 1)]; }
  int Pick(const std::vector<int> &v) { return v[static_cast<std::size_t>(Int(0, static_cast<int>(v.size()) - 1))]; }
};

// Bytes as printable text, for failure messages.
inline std::string Describe(const std::string &text) {
  std::ostringstream o;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F)
      o << c;
    else
      o << "\\x" << std::hex << int(c) << std::dec;
  }
  return o.str();
}

// Every lead byte has a trail byte after it.
inline bool ValidCp932(const std::string &line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!cp932::IsLeadByte(line[i])) continue;
    if (i + 1 == line.size()) return false;
    const unsigned char t = static_cast<unsigned char>(line[++i]);
    if (t < 0x40 || t == 0x7F || t > 0xFC) return false;
  }
  return true;
}

// A position inside its line's text stands on the first byte of a character.
inline bool OnBoundary(const TCustomQmEdit &e, const TBufferPos &p) {
  const std::string line = e.Lines().Get(p.Line - 1);
  return p.Char > static_cast<int>(line.size()) || cp932::IsCharBoundary(line, static_cast<std::size_t>(p.Char - 1));
}

}  // namespace qmedit_test
