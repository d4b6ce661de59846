#include "app/PlanSheetHost.h"

#include <QDialog>
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

using namespace zembra;

namespace {

// A review of five cards, presented through a flag.
struct FakeReview {
    bool presented = false;
    int index = 0;
    int queued = 5;
    bool exists = true;
    int contentsMade = 0;

    PlanSheetHost::Review review()
    {
        return { [this] { return presented; }, [this](bool p) { presented = p; },
            [this] {
                return std::pair { index, queued };
            },
            [this] { exists = false; },
            [this]() -> QWidget* {
                ++contentsMade;
                return new QLabel(QStringLiteral("cards"));
            } };
    }
};

struct DismissRow {
    const char* name;
    int index;
    bool byUser;
    bool kept;
};

class PlanSheetDismiss : public ::testing::TestWithParam<DismissRow> { };

} // namespace

TEST_P(PlanSheetDismiss, KeepsAnUnfinishedReviewAndDiscardsAFinishedOne)
{
    QWidget window;
    window.resize(600, 400);
    window.show();
    FakeReview fake;
    PlanSheetHost host(&window, fake.review());
    fake.presented = true;
    host.sync();
    ASSERT_TRUE(host.isShown());
    EXPECT_EQ(host.dialog()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(fake.contentsMade, 1);

    fake.index = GetParam().index;
    if (GetParam().byUser) {
        host.dialog()->reject();
    } else {
        fake.presented = false;
        host.sync();
    }
    EXPECT_FALSE(host.isShown());
    EXPECT_FALSE(fake.presented);
    EXPECT_EQ(fake.exists, GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Ways, PlanSheetDismiss,
    ::testing::Values(DismissRow { "UserAfterTwoOfFive", 2, true, true },
        DismissRow { "UserAfterTheLast", 5, true, false }, DismissRow { "FlagAfterTwoOfFive", 2, false, true },
        DismissRow { "FlagAfterTheLast", 5, false, false }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PlanSheetHostTest, EachShowingMakesFreshContent)
{
    QWidget window;
    window.show();
    FakeReview fake;
    PlanSheetHost host(&window, fake.review());
    host.sync();
    EXPECT_FALSE(host.isShown());
    for (int showing = 1; showing <= 2; ++showing) {
        fake.presented = true;
        host.sync();
        host.sync();
        EXPECT_EQ(fake.contentsMade, showing);
        host.dialog()->reject();
    }
}
