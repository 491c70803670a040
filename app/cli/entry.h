// The program's entry flow: defaults, command line, removal run, all inside
// one guard that writes any escaping error as one line.
#pragma once

// Runs the tool and returns the process exit code.
int RunVacora();
