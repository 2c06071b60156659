// The note a safety copy carries of the files that were not in the data folder
// when it was made: the repair's copy names the auxiliary tables the repair
// is about to make where there were none, the restore's copy the files the
// restore is about to add. Restoring the copy takes those files away again,
// so the folder is as it was.
//
// The note is the archive comment of the copy's ZIP: one line of ASCII,
//
//   pamiro-repair: absent when copied, removed on restore: cont.dbf who.dbf
//
// ended by CR LF. A comment touches neither the entries nor their names, so
// PamiroV2's own restore and other zip tools take the archive as any other
// (some show the comment as they list it). Only a line that starts with the
// marker counts, and of its names only those of the restore set.
#pragma once

#include <string>
#include <vector>

namespace pamiro {

// The line that starts the note, up to and including its ':'.
inline constexpr char kAbsentNoteMarker[] =
    "pamiro-repair: absent when copied, removed on restore:";

// The comment that records `absent` (bare names, any case): those of the
// restore set, lower-cased, in the set's order. Empty when none is one.
std::string AbsentNote(const std::vector<std::string>& absent);

// The names of the restore set a comment records as absent, in the set's
// order, each once; none for a comment without the note. Anything else on
// the line (a path, a name outside the set, a name in capitals) is passed
// over.
std::vector<std::string> AbsentInNote(const std::string& comment);

}  // namespace pamiro
