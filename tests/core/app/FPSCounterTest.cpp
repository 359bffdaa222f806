/*
 * Steps the runtime with fixed frame times and reads the frame rate that the counter writes into
 * its label. The fixture puts both components on one object and links them by a handle before the
 * first frame. The rate appears once a time window has filled; until then the text shows zero. The
 * last tests take the label away, before the start or during the run, and expect the counter to
 * carry on without it.
 */
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "core/app/FPSCounter.h"
#include "engine/object/SceneObject.h"
#include "engine/ui/UILabel.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {
namespace {

class FPSCounterTest : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        engine::SceneObject* object = engine::SceneObject::Create("fps");
        label_ = object->AddComponent<engine::UILabel>();
        // A colour other than white, so the white found after the first frame must come from the
        // counter.
        label_->setColor({0.1f, 0.2f, 0.3f, 1.0f});
        counter_ = object->AddComponent<FPSCounter>();
        counter_->FPSLabel = engine::Handle<engine::UILabel>(label_);
    }

    engine::UILabel* label_ = nullptr;
    FPSCounter* counter_ = nullptr;
};

TEST_F(FPSCounterTest, StartsWhiteAtHalfAlphaAndShowsZeroBeforeTheFirstWindow) {
    Step(1, 0.1f);
    EXPECT_FLOAT_EQ(label_->color().r, 1.0f);
    EXPECT_FLOAT_EQ(label_->color().g, 1.0f);
    EXPECT_FLOAT_EQ(label_->color().b, 1.0f);
    EXPECT_FLOAT_EQ(label_->color().a, 0.5f);
    // A rate of zero falls in the red band, so the markup is there from the first text on.
    EXPECT_EQ(label_->text(), "[FF0000]FPS: 0.00");
}

struct RateCase {
    const char* name;
    float dt;
    int frames;
    const char* text;
};

void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes the scene from the fixture and the rows from the parameter interface.
class FPSCounterRateTest : public FPSCounterTest, public ::testing::WithParamInterface<RateCase> {};

// Frame counts are chosen so either side of a float-rounded window edge gives the same rate.
TEST_P(FPSCounterRateTest, RateOfTheLastWindowWithColourMarkup) {
    Step(GetParam().frames, GetParam().dt);
    EXPECT_EQ(label_->text(), GetParam().text);
}

// The rows run for 4 * 0.1 = 0.4 s, 8 / 22.5 = 0.36 s and 17 * 0.02 = 0.34 s, long enough to fill
// a window. The rate is one over the frame time: 1 / 0.02 = 50.
INSTANTIATE_TEST_SUITE_P(Cases, FPSCounterRateTest,
                         ::testing::Values(RateCase{"Red", 0.1f, 4, "[FF0000]FPS: 10.00"},
                                           RateCase{"Yellow", 1.0f / 22.5f, 8,
                                                    "[FFFF00]FPS: 22.50"},
                                           RateCase{"Green", 0.02f, 17, "[00FF00]FPS: 50.00"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FPSCounterTest, WithoutALabelNothingHappens) {
    counter_->FPSLabel = {};
    label_->setText("untouched");
    // One second in total, well past the time in which the rows above show a rate, yet the rate
    // stays 0 too: without a label nothing is measured.
    Step(20, 0.05f);
    EXPECT_EQ(label_->text(), "untouched");
    EXPECT_FLOAT_EQ(counter_->frameRate(), 0.0f);
}

TEST_F(FPSCounterTest, LabelDestroyedLaterIsNotTouched) {
    Step(1, 0.1f);
    engine::Object::Destroy(label_);
    Step(10, 0.1f);
    // The raw label_ pointer may dangle by now, so the check goes through the handle, which reads
    // false once its target is gone.
    EXPECT_FALSE(counter_->FPSLabel);
}

}  // namespace
}  // namespace qov::test
