#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace kvlog {

// What the rotating log file needs of the system; each system has its own
// bodies (log_file_open.cpp). The log folder is shared between users, so a
// log file is only ever a regular file reached without following a link.
// Other writers may share the file (another copy of the library in the
// process, other processes), each through a stream of its own. Error numbers
// are the system's own (errno, or a Windows error number); logFileError
// turns them into text.

// Opens path for appending, creating it (and the folders on its way when
// they are missing); never empties it. Every write through the stream's
// system file lands at the file's end, whatever the other writers did
// meanwhile. Refuses a symbolic link (or other reparse point) and anything
// that is not a regular file, without following or blocking on it. Throws
// spdlog::spdlog_ex telling why it cannot.
std::FILE* openLogFile(const std::string& path);

// Appends size bytes to the open file in one write of the system, so that
// another writer's record never lands inside them; the stream's own buffer is
// not used. 0, or the system's error number.
int appendToLogFile(std::FILE* file, const char* data, std::size_t size);

// Renames from to to, replacing a file (or link) named to; never follows a
// link. 0, also when from does not exist; otherwise the system's error
// number.
int renameLogFile(const std::string& from, const std::string& to);

// Removes what path names (a link itself, not what it points to), also
// while another writer holds it open; its records go with it. 0, also when
// nothing has the name; otherwise the system's error number, and the file is
// still there under its name.
int removeLogFile(const std::string& path);

// Whether anything has the name; true as well when that cannot be told.
bool logFileExists(const std::string& path);

// The size the open file has on disk, the other writers' records included;
// false when it cannot be told.
bool logFileSize(std::FILE* file, std::size_t& size);

// Keeps the library's other writers of the file out of it until
// unlockLogFile, waiting while one of them holds it, for one record's write
// (and a rotation that it starts). False when this system offers no such lock
// (no other writer waits then) or it cannot be taken.
bool lockLogFile(std::FILE* file);
void unlockLogFile(std::FILE* file);

// What tryLockLogFileForRotation answers when another writer holds the lock.
inline constexpr int LOG_FILE_LOCK_HELD = -1;

// The lock a writer holds while it rotates the file, so that only one of the
// library's writers rotates it. Never waits: 0 once it is taken,
// LOG_FILE_LOCK_HELD while another holds it, or the system's error number.
// Anyone who may open the file can hold it, so a writer must wait for it only
// a bounded while.
int tryLockLogFileForRotation(std::FILE* file);
void unlockLogFileForRotation(std::FILE* file);

// False when path no longer names the open file: another writer has rotated
// it away, or it was renamed or deleted (the name then names a newer file,
// or nothing). True when it does, and when that cannot be told. Sets *size,
// when given, to the open file's size as logFileSize tells it, read on the
// way; leaves it as it is when that cannot be told.
bool logFileHasName(std::FILE* file, const std::string& path, std::size_t* size = nullptr);

} // namespace kvlog
