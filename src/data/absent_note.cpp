// The absent-files note. It is read from a comment the user's archive may
// carry for any reason, so a name counts only when it is spelled exactly as in
// the restore set: nothing of the note can name a file outside the data
// folder, an index, or another table.
#include "data/absent_note.h"

#include <algorithm>
#include <sstream>

#include "common/ascii.h"
#include "data/restore_backup.h"

namespace pamiro {
namespace {

bool Listed(const std::vector<std::string>& names, const char* name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The words after the marker on the note's line; none without the note.
std::vector<std::string> NoteWords(const std::string& comment) {
  std::vector<std::string> words;
  std::istringstream lines(comment);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(kAbsentNoteMarker, 0) != 0) continue;
    std::istringstream rest(line.substr(sizeof kAbsentNoteMarker - 1));
    for (std::string word; rest >> word;) words.push_back(word);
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
