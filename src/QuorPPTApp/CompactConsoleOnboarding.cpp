// The onboarding and scan-reminder sheets.
#include "CompactConsole.h"

void CompactConsole::onboardingSheet(QVBoxLayout *)
{
}

void CompactConsole::scanReminderSheet(QVBoxLayout *)
{
}
