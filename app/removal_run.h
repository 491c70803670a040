// The removal run: lists the subdirectories of AppParams.Directory, walks
// them deepest first and removes each one that is empty at its turn,
// reporting every attempt and a summary.
#pragma once

#include <cstdint>
#include <string>

void RemoveEmptyDirs();

// The same run, reading every directory again at its turn instead of
// relying on what the listing saw. Its report is the standard the faster
// RemoveEmptyDirs keeps to.
void RemoveEmptyDirsByReading();

// Files directly in Dir plus its immediate subdirectories.
int32_t CountDirEntries(const std::string& Dir);

// One removal attempt; true when Dir no longer exists afterwards. ErrMsg
// receives the message of an error raised during the attempt, else empty.
bool TryRemoveDir(const std::string& Dir, std::string& ErrMsg);
