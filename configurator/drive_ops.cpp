#include "callbacks.h"

namespace quillon {

int ModBusRegRW(int, int, int, void*, int, int) { return 0; }
int ReadAllReg(int, int, int, void*, int, int) { return 0; }
int WriteAllReg(int, int, int, void*, int, int) { return 0; }
int SaveToDriver(int, int, int, void*, int, int) { return 0; }
int ResetDriver(int, int, int, void*, int, int) { return 0; }
int Stopmotor(int, int, int, void*, int, int) { return 0; }
int TimerPoll(int, int, int, void*, int, int) { return 0; }

}  // namespace quillon

#include "register_image.h"
namespace quillon {
std::uint16_t RegImage[kImageSize] = {};
void ShowAllReg() {}
}  // namespace quillon
