// A real main window on the simulated issuer, whose clock the test advances: waits for a card
// and the serial link's timing cost no time.
#pragma once

#include <memory>

#include "device/simulator/SimulatedIssuer.h"
#include "support/WindowFixture.h"

class SimulatorFixture : public WindowFixture {
  protected:
    // The window on the simulator, connected to its issuer by hand (port opened, issuer called,
    // Block code set) rather than through the connect action, and the session told so: `model`
    // and `blockCode`. Models.ini names one newer model; the start-up's boxes are forgotten. A port
    // that a window made before left open is closed first.
    TfrmMain &connectedByHand(int32_t model, int32_t blockCode);

    std::shared_ptr<ManualSimClock> clock = std::make_shared<ManualSimClock>();
    SimulatedIssuer sim{clock};
};
