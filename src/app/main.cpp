/*
 * Registers the component types, then parses the options; a code from parseOptions ends the
 * program before runGame.
 */
#include <cstdio>

#include "app/game_app.h"
#include "app/game_types.h"
#include "app/options.h"

int main(int argc, char** argv) {
  amble::registerGameTypes();
  amble::AppOptions options;
  if (auto code = amble::parseOptions(argc, argv, options)) return *code;
  return amble::runGame(options);
}
