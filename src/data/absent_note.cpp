// The absent-files note. It is read from a comment the user's archive may
// carry for any reason, so a name counts only when it is spelled exactly as in
// the restore set: nothing of the note can name a file outside the data
// folder, an index, or another table.
#include "data/absent_note.h"

#include <algorithm>
#include <string_view>

#include "common/ascii.h"
#include "data/restore_backup.h"

namespace pamiro {
namespace {

bool Listed(const std::vector<std::string>& names, const char* name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The words of `text` between blanks (spaces, tabs).
void AppendWords(std::string_view text, std::vector<std::string>* words) {
  size_t at = 0;
  while (true) {
    at = text.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) return;
    const size_t end = std::min(text.find_first_of(" \t", at), text.size());
    words->emplace_back(text.substr(at, end - at));
    at = end;
  }
}

// The words after the marker on the note's line; none without the note.
// (Read without streams: they would bring the C++ locale's imports into the
// Windows program.)
std::vector<std::string> NoteWords(const std::string& comment) {
  std::vector<std::string> words;
  const std::string_view marker = kAbsentNoteMarker;
  std::string_view rest = comment;
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, marker.size()) != marker) continue;
    AppendWords(line.substr(marker.size()), &words);
  }
  return words;
}

}  // namespace

std::string AbsentNote(const std::vector<std::string>& absent) {
  std::vector<std::string> lowered;
  for (const std::string& name : absent) lowered.push_back(AsciiLower(name));
  std::string note;
  for (const char* name : kRestoreSet)
    if (Listed(lowered, name)) note += std::string(" ") + name;
  if (note.empty()) return "";
  return kAbsentNoteMarker + note + "\r\n";
}

std::vector<std::string> AbsentInNote(const std::string& comment) {
  const std::vector<std::string> words = NoteWords(comment);
  std::vector<std::string> names;
  for (const char* name : kRestoreSet)
    if (Listed(words, name)) names.push_back(name);
  return names;
}

}  // namespace pamiro
