#include "PresentationController.h"

// The WPS direct driver is not built yet: each of its operations gives its failure value,
// so no key reaches WPS and the other drivers work unchanged.

std::optional<PresentationController::Snapshot> PresentationController::queryWpsDirect()
{
    return std::nullopt;
}

bool PresentationController::controlWpsDirect(const GlassesAction &)
{
    return false;
}

bool PresentationController::isWpsFullscreenPresenting(qint32)
{
    return false;
}

// Brings WPS forward and presses F5; without the driver's focusing step F5 could land in
// another application, so nothing is sent.
bool PresentationController::startWpsShow()
{
    return false;
}
