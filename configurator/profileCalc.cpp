#include "callbacks.h"
#include "qd57.h"

namespace quillon {

int ProfileCalc(int, int, int, void*, int, int) { return 0; }
int Unitchange(int, int, int, void*, int, int) { return 0; }
int updatemaker(int, int, int, void*, int, int) { return 0; }
int ShowProfilePanel(int, int, int, void*, int, int) { return 0; }
int QuitProfileCalc(int, int, int, void*, int, int) { return 0; }
int MVPROFILECB(int, int, void*, int, int) { return 0; }

}  // namespace quillon

namespace quillon {
void InitProfilePanel() {}
}  // namespace quillon

#include "profileCalc.h"
namespace quillon {
int ProfileHandle = 0;
}  // namespace quillon
