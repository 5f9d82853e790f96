// The update sheet.
#include "CompactConsole.h"

void CompactConsole::updateSheet(QVBoxLayout *)
{
}
