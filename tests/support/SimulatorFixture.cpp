/*
 * Sets up a window and a simulated issuer that agree on being connected, without going through the
 * connect action.
 */
#include "support/SimulatorFixture.h"

TfrmMain &SimulatorFixture::connectedByHand(int32_t model, int32_t blockCode)
{
    writeFile("Models.ini", "TL-310=310\n");
    TfrmMain &w = makeWindow(&sim);
    user.boxes.clear();
    // The simulator outlives the windows made on it, so its port may still be open from an earlier
    // one.
    if (sim.state().portOpen)
        sim.CloseHandle(sim.state().handle);
    const int32_t h = sim.OpenCommPort(SimulatedIssuer::kPort, SimulatedIssuer::kDefaultBaud);
    EXPECT_TRUE(sim.CallClock(h, SimulatedIssuer::kDefaultMachineNo));
    EXPECT_TRUE(sim.SetClientCode(h, blockCode));
    w.DeviceSession.Handle = h;
    w.DeviceSession.Model = model;
    w.DeviceSession.BlockCode = blockCode;
    return w;
}
