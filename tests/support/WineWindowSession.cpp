/*
 * Plans a host run on a built DLL, and drives a window through write-then-read steps whose results
 * land in a vector. A caller looks at the skip text before using the plan, because a plan comes
 * back even when it cannot run. The action runner must finish each action before returning, as the
 * fields are read right afterwards.
 */
#include "support/WineWindowSession.h"

#include <QLineEdit>
#include <cstdlib>
#include <unistd.h>

#include "support/BuildPaths.h"

HostPlan PlanBuiltDll(const std::string &dll, const std::string &prefix, std::string &skip)
{
    const std::string lib = BuiltLibraryDir();
    for (const std::string &f : {std::string("tl310-dllhost-x86_64.exe"), dll})
        if (::access((lib + "/" + f).c_str(), R_OK) != 0) {
            skip = lib + "/" + f + " was not built (no MinGW-w64 cross compiler)";
            return {};
        }
    const char *path = std::getenv("PATH");
    HostPlan plan = PlanHost(lib + "/" + dll, {lib}, lib + "/..", "", WineSearch{path ? path : ""});
    // Other statuses leave the skip text untouched, so the caller has to judge them from the plan.
    if (plan.status == HostPlan::Status::NeedsWine64)
        skip = "wine64 is not installed (Debian package wine64): the bridge cannot run here";
    plan.prefix = lib + "/../" + prefix;
    return plan;
}

void CardAndSectorSteps(TfrmMain &w, const std::function<void(QAction *)> &act, std::vector<QString> &readBack)
{
    w.meCardNo->setText(QStringLiteral("12345"));
    w.meName->setText(QString::fromUtf8("张三"));
    w.meMoney->setText(QStringLiteral("12.3"));
    w.edTimes->setText(QStringLiteral("9"));
    w.edGroupId->setText(QStringLiteral("7"));
    act(w.actWriteCardInfo);
    // Emptied so that the values collected come from the read action and not from the text typed
    // above.
    for (QLineEdit *e : {w.meCardNo, w.meName, w.meMoney, w.edTimes, w.edGroupId})
        e->clear();
    act(w.actReadCardInfo);
    for (QLineEdit *e : {w.meCardNo, w.meName, w.meMoney, w.edTimes, w.edGroupId})
        readBack.push_back(e->text());
    // Each block is 32 hex digits, thus 16 bytes. The sector number is not cleared below, so the
    // read goes to the same sector.
    w.edSectNo->setText(QStringLiteral("5"));
    w.edSect0->setText(QStringLiteral("00112233445566778899AABBCCDDEEFF"));
    w.edSect1->setText(QStringLiteral("0123456789ABCDEFFEDCBA9876543210"));
    w.edSect2->setText(QStringLiteral("CAFEBABEDEADBEEF0000000000000001"));
    act(w.actSectWrite);
    for (QLineEdit *e : {w.edSect0, w.edSect1, w.edSect2})
        e->clear();
    act(w.actSectRead);
    for (QLineEdit *e : {w.edSect0, w.edSect1, w.edSect2})
        readBack.push_back(e->text());
}
