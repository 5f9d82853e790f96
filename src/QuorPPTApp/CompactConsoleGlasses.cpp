// The glasses card.
#include "CompactConsole.h"

QWidget *CompactConsole::glassesCard()
{
    return cardShell(10).card;
}
