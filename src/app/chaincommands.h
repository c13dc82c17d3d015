#pragma once

namespace lavena {

// The head office's commands for its chain of washes, with [db] of lavena.ini naming the head
// office's own server:
//   --chain-add NAME "CONNINFO"   a site's copy and its subscription
//   --chain-list                  one line per site
//   --chain-remove NAME           the subscription, then, when confirmed, the copy
//   --chain-resync NAME           the site copied again from the start
// Each prints what it did and returns the exit code: 0 done, 1 not done (the reason on stderr),
// 2 wrong use.
int runChainCommand(int argc, char** argv);

}  // namespace lavena
