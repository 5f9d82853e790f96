// The display and hints cards.
#include "CompactConsole.h"

QWidget *CompactConsole::displayCard()
{
    return cardShell(12).card;
}

QWidget *CompactConsole::hintsCard()
{
    return cardShell(12, true).card;
}
