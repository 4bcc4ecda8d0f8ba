/*
 * Turns a failed bridged call or an unusable port device into one message for the operator.
 * BridgeFailureText gets the cause from causeOf, which sends an error reported by the host to
 * HostErrorCause and words the other faults itself, then wraps it with the library and operation
 * names. PortProblemText works on its own and answers an empty string when there is no problem.
 */
#include "app/BridgeText.h"

#include "app/HostCause.h"
#include "app/PortMapDialog.h"
#include "platform/TL_Consts.h"

using namespace TL_Consts;

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

QString causeOf(const BridgeFailure &failure)
{
    // What the host reported in an error frame, with its figures.
    if (failure.kind() == wire::BridgeError::Kind::Remote)
        return HostErrorCause(failure.remoteCode(), failure.what());
    const HostFault &f = failure.fault();
    const QString detail = QString::fromStdString(failure.what());
    switch (f.kind) {
    case HostFault::Kind::TimedOut: return U(sBridgeTimedOut).arg(f.seconds);
    case HostFault::Kind::Died:
        // An exit code of 0 or more wins over a signal; with neither, only the plain ending is
        // told. So exitCode -1 with signal 9 gives sBridgeKilled with 9.
        if (f.exitCode >= 0)
            return U(sBridgeExited).arg(f.exitCode);
        if (f.signal > 0)
            return U(sBridgeKilled).arg(f.signal);
        return U(sBridgeEnded);
    case HostFault::Kind::BrokenFrame: return U(sBridgeBadFrame);
    case HostFault::Kind::CodecError: return U(sBridgeCodecError).arg(detail);
    case HostFault::Kind::NotStarted: {
        const char *step = sBridgeStepStartWine;
        switch (f.step) {
        case HostFault::Step::CreatePrefix: step = sBridgeStepCreatePrefix; break;
        case HostFault::Step::WritePorts: step = sBridgeStepWritePorts; break;
        case HostFault::Step::Greeting: step = sBridgeStepGreeting; break;
        case HostFault::Step::StartWine:
        case HostFault::Step::None: break;
        }
        return U(sBridgeNotStarted).arg(U(step), detail);
    }
    case HostFault::Kind::Reported: break;
    }
    // The host's own words.
    return detail;
}

} // namespace

QString BridgeFailureText(const BridgeFailure &failure)
{
    QString cause = causeOf(failure);
    if (!failure.fault().logFile.empty())
        cause += U(sBridgeLog).arg(QString::fromStdString(failure.fault().logFile));
    // The three-string arg fills its places in one pass, so a percent sign and digit inside the
    // cause or a name is not taken for another place.
    return U(sBridgeFailed)
        .arg(QString::fromStdString(failure.library()), QString::fromStdString(failure.operation()), cause);
}

QString PortProblemText(const PortProblem &problem)
{
    const QString device = QString::fromStdString(problem.device);
    switch (problem.access) {
    case DeviceAccess::Ok: break;
    case DeviceAccess::Missing: return U(sPortDeviceMissing).arg(problem.port).arg(device);
    case DeviceAccess::NotCharacterDevice: return U(sPortDeviceNotChar).arg(problem.port).arg(device);
    case DeviceAccess::NotReadWrite: return U(sPortDeviceNoAccess).arg(problem.port).arg(device, OperatorUserName());
    }
    return QString();
}
