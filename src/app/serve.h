#pragma once

namespace lavena {

// `lavena --serve`: the owner's page in a process of its own, without a window, in the data folder
// (the current directory), with lavena.ini beside the program. It reads [web] every few seconds:
// the page starts once a password is set, starts again when its address, port, certificate or
// password changed, and says how it went in lavena-web.state and in its log lavena-web.log. Runs
// until SIGTERM or SIGINT; returns the exit code.
int runServe(int argc, char** argv);

}  // namespace lavena
