#include <cstdio>

int main() {
    std::puts("Voxlet: start-up is not wired yet");
    return 0;
}
