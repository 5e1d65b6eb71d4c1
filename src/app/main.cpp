#include <cstdio>

int main(int, char**) {
    std::fputs("quorvadel: only --report <csv log> is available in this build\n", stderr);
    return 2;
}
