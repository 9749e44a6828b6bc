// Marestart: stops and starts the master agent through its control program. The master agent
// runs it on itself, from its bin folder, as "../../utils/RENEWER/Marestart ../../".
#pragma once

// Changes into root + "Orvane/bin/" and runs "./orvanectl -stop" there, no shell in between;
// on success closes every descriptor from 3 to 1023 (the master agent's sockets must not reach
// the agent started next). Prints "chdir : <folder>" and "system : ./orvanectl -stop" on
// standard error. 1 ran, -1 when the change of folder or the start of orvanectl failed.
int gfStopAgentCmd(const char* root);

// Changes into root + "Orvane/bin/" and runs root + "Orvane/bin/orvanectl -start" (a relative
// root names the same folder, since the stop left the process there). Prints as
// gfStopAgentCmd. 1 ran, -1 when the change of folder or the start of orvanectl failed.
int gfStartAgentCmd(const char* root);

// The program: prints its fork lines and forks; the parent ends with 0; the child, with one
// argument (the install root), stops and starts the master agent and ends with 1.
int fgMarestartMain(int argc, char** argv);
