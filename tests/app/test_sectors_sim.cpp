// The sector page against the built-in simulated issuer and its card: what is written can be
// read back, cleared, and locked away by a key change.
#include <QComboBox>
#include <QLineEdit>

#include "platform/TL_Consts.h"
#include "device/simulator/SimulatedIssuer.h"
#include "support/WindowFixture.h"

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

class SectorsOnSimulator : public WindowFixture {
  protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        writeFile("Models.ini", "A=310\n");
        w = &makeWindow(&sim);
        // The connection is made through the window's own action, so the handle comes from the
        // simulator. If that fails, the assertion in SetUp keeps the test body from running.
        TfrmMain::Execute(w->actConnect);
        ASSERT_TRUE(IsValidHandle(w->DeviceSession.Handle));
        user.boxes.clear();
        user.beeps.clear();
    }

    // Drops the earlier boxes first, so the texts returned belong to this action alone.
    std::vector<QString> run(QAction *action)
    {
        user.boxes.clear();
        TfrmMain::Execute(action);
        return user.texts();
    }

    void fill(const QString &b0, const QString &b1, const QString &b2)
    {
        w->edSect0->setText(b0);
        w->edSect1->setText(b1);
        w->edSect2->setText(b2);
    }

    std::vector<QString> shown() const { return {w->edSect0->text(), w->edSect1->text(), w->edSect2->text()}; }

    SimulatedIssuer sim;
    TfrmMain *w = nullptr;
};

const QString kZeros(32, QLatin1Char('0'));

TEST_F(SectorsOnSimulator, WrittenSectorReadsBackInUpperCaseAndClearsToZeros)
{
    w->edSectNo->setText("5");
    fill("00112233445566778899aabbccddeeff", "0123456789abcdefFEDCBA9876543210", "cafebabedeadbeef0000000000000001");
    EXPECT_EQ(run(w->actSectWrite), std::vector<QString>{U(TL_Consts::sSectWriteDone)});
    // Looks at the card directly, past the window's own reading: sector 5, block 1 is 5 * 4 + 1 =
    // 21, and its first byte comes from the digits "01".
    EXPECT_EQ(sim.rawCard(0)[21][0], 0x01);
    EXPECT_EQ(sim.rawCard(0)[22][15], 0x01);

    // The fields are emptied so that the texts compared below can only have come from the card.
    fill("", "", "");
    EXPECT_EQ(run(w->actSectRead), std::vector<QString>{U(TL_Consts::sSectReadDone)});
    EXPECT_EQ(shown(), (std::vector<QString>{"00112233445566778899AABBCCDDEEFF", "0123456789ABCDEFFEDCBA9876543210",
                                             "CAFEBABEDEADBEEF0000000000000001"}));
    // Only the length of the trailer is checked; its content was not written by this test.
    EXPECT_EQ(w->edSect3->text().size(), 32);

    EXPECT_EQ(run(w->actClearSect), std::vector<QString>{U(TL_Consts::sClearSectDone)});
    EXPECT_EQ(run(w->actSectRead), std::vector<QString>{U(TL_Consts::sSectReadDone)});
    EXPECT_EQ(shown(), (std::vector<QString>{kZeros, kZeros, kZeros}));
}

TEST_F(SectorsOnSimulator, KeyChangeLocksTheSectorUntilTheIssuerHoldsTheNewKey)
{
    w->cbSector->setCurrentIndex(15); // sector 5, block 1
    w->edICCardPwdA->setText("112233445566");
    w->edICCardPwdB->setText("665544332211");
    EXPECT_EQ(run(w->actSetSectPwd), std::vector<QString>{U("扇区密码修改成功")});

    w->edSectNo->setText("5");
    const std::vector<QString> refused = run(w->actSectRead);
    // Several boxes show that the read carried on after the first refused block. A no-card error
    // would have stopped it with one.
    ASSERT_EQ(refused.size(), 4u);
    EXPECT_EQ(refused[0], U("读IC卡第 5 扇区第 0 块错误"));

    // Other sectors keep the old keys.
    w->edSectNo->setText("6");
    // This read has to come before the issuer is given the new key, because sector 6 still answers
    // to the old one.
    EXPECT_EQ(run(w->actSectRead), std::vector<QString>{U(TL_Consts::sSectReadDone)});

    // The issuer is handed the same key A that was written above. Until then the window has no way
    // into sector 5.
    ASSERT_TRUE(sim.SetSecurityCode(w->DeviceSession.Handle, "3A5C7E91B2D4", "112233445566"));
    w->edSectNo->setText("5");
    EXPECT_EQ(run(w->actSectRead), std::vector<QString>{U(TL_Consts::sSectReadDone)});
    // The key change touched the trailer only, so the data block still holds its zeros.
    EXPECT_EQ(w->edSect1->text(), kZeros);
}

} // namespace
