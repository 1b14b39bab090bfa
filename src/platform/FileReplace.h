// Putting a finished file in the place of another in one step: the new bytes are written to
// a part file beside the file they are for, which then takes its name by a rename, so that
// the name holds either the old file whole or the new one whole, never a half-written one.
#pragma once

#include <filesystem>
#include <system_error>

// The file a name stands for when it is replaced: a link is followed to its end, so that the
// file it points to takes the new bytes and the link stays a link. A name that leads to no
// file stands for itself.
std::filesystem::path ReplacedFile(const std::filesystem::path &name);

// Gives a file that is to replace target the permissions of the file there (the one a link
// points to), so that a replaced file is no more open to others, nor less, than it was;
// nothing when there is none. The saved pages and files take it, and the databases.
void KeepPermissions(const std::filesystem::path &target, const std::filesystem::path &replacement);

// Gives the finished file Part the name Target in one step. A link at Target is followed
// (ReplacedFile); Part takes the permissions of the file it replaces. Part is to lie in that
// file's folder, since a rename does not cross file systems. False, with the reason in why
// when given, where Target leads to something other than a regular file (a folder, a device,
// a FIFO: none of them is ever replaced by a file) or the rename is refused; Part is then left
// where it is, for the caller to remove, and the file of the name is as it was.
bool ReplaceFile(const std::filesystem::path &Part, const std::filesystem::path &Target,
                 std::error_code *why = nullptr);

// ReplaceFile for a Part that may lie on another file system than the file Target stands for
// (a link at Target may lead to another disk): where the rename cannot cross, Part's bytes are
// copied beside that file first, with Part's modification time, and the copy takes its place.
// Part is left where it is either way; a copy that fails is removed.
bool ReplaceFileAcross(const std::filesystem::path &Part, const std::filesystem::path &Target,
                       std::error_code *why = nullptr);

// The rename ReplaceFile makes. Tests put one here that refuses, as a folder can refuse it
// (a file of another user in a folder with the sticky bit), and put the real one back.
using TRenameFile = void (*)(const std::filesystem::path &from, const std::filesystem::path &to,
                             std::error_code &ec);
extern TRenameFile ReplaceFileRename;
