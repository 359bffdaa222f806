#include "engine/ui/UILabel.h"

namespace engine {

Handle<Object> UILabel::fontZOffMat;
Handle<Object> UILabel::OverRideFont;

}  // namespace engine
