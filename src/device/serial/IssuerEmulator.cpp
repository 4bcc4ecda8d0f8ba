#include "device/serial/IssuerEmulator.h"

namespace {

template <class Call> int32_t resultOf(Call call)
{
    return call();
}
#define TL_RESULT_Handle(call) resultOf([&] { return call; })
#define TL_RESULT_Bool(call) resultOf([&] { return call ? 1 : 0; })
#define TL_RESULT_Int(call) resultOf([&] { return call; })
#define TL_RESULT_Void(call) (call, 0)

} // namespace

int32_t IssuerEmulator::run(wire::DecodedCall &call)
{
    wire::DecodedCall &c = call;
    SimulatedIssuer &lib = m_issuer;
    switch (call.op) {
    case deviceops::Op::OpenCommPort: {
        // The line has one end on this side: whichever COM port the library opened is the
        // issuer's port. An open that arrives means the port's last user has gone (the system
        // closed its handle, which never reaches the line), so its session ends first.
        const SimulatedIssuer::State s = lib.state();
        if (s.portOpen)
            lib.CloseHandle(s.handle);
        return lib.OpenCommPort(SimulatedIssuer::kPort, c.i32(1));
    }
    case deviceops::Op::CloseHandle: lib.CloseHandle(c.i32(0)); return 0;
#define TL_SKIP_OpenCommPort
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg)                      \
    case deviceops::Op::name:                                                                                          \
        return TL_RESULT_##kind(lib.name unpack);
#include "device/DeviceOps.inc"
#undef TL_SKIP_OpenCommPort
    }
    return 0;
}

serial::Bytes IssuerEmulator::answer(const serial::Bytes &request)
{
    std::string why;
    std::optional<wire::DecodedCall> call = serial::DecodeRequest(request, &why);
    if (!call)
        return serial::RefusalBody(why);
    if (m_onCall)
        m_onCall(call->op);
    const int32_t result = run(*call);
    return serial::AnswerBody(*call, result, m_issuer.GetRecentErrCode());
}

void WaitingClock::sleepMs(uint32_t ms)
{
    m_steady.sleepMs(ms);
    m_waited += ms;
    if (auto hook = m_onWaited)
        hook(m_waited);
}
