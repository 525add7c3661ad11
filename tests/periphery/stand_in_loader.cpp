// Stands in for the firmware loader: notes how it was started in "loader-ran.txt" of its
// working directory, stays up for about a second and exits.
#include <chrono>
#include <fstream>
#include <thread>

int main(int argc, char**) {
    std::ofstream("loader-ran.txt") << "argc=" << argc << "\n";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return 0;
}
