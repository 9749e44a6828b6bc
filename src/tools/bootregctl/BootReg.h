// The boot registration tool: adds or removes the agents' start at boot by running the
// installation script AgentConf.sh with the install path, "/" or the rc file as separate
// arguments (no shell in between).
#pragma once

// One run of bootregctl with its arguments (argv[0] the program). Messages go to standard
// output and standard error as the tool prints them. Returns the exit status: 1 after a
// successful add or delete message, else 0.
int fgBootRegRun(int argc, char** argv);
