// The removal run: lists the subdirectories of AppParams.Directory, walks
// them deepest first and removes each one that is empty at its turn,
// reporting every attempt and a summary.
#pragma once

void RemoveEmptyDirs();
