// The pre-show checklist sheet.
#include "CompactConsole.h"

void CompactConsole::preflightSheet(QVBoxLayout *)
{
}
