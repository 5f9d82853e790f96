// The phone card and its network help.
#include "CompactConsole.h"

QWidget *CompactConsole::phoneCard()
{
    return cardShell(12).card;
}
