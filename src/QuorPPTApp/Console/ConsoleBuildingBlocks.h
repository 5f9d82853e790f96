#pragma once

// The small widgets every console card is made of, drawn to the console's palette and sizes.
#include "ConsoleInputs.h"
#include "ConsoleKeys.h"
#include "ConsoleSurfaces.h"
#include "ConsoleText.h"
