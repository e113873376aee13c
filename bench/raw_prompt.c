/* The floor of a start-up: a minimal program that opens its terminal, sets raw mode, writes
 * the prompt of compositions, waits for one key and puts the terminal back. The benchmark
 * times it from its start to the prompt's first byte, as it times the programs. */

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

int main(void) {
    static const char prompt[] = "Adja meg a sz\xc3\xa1mot(0<N<=50): ";
    int tty = open("/dev/tty", O_RDWR);
    if (tty < 0) return 1;
    struct termios saved;
    if (tcgetattr(tty, &saved) != 0) return 1;
    struct termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(tty, TCSANOW, &raw);
    ssize_t written = write(tty, prompt, sizeof prompt - 1);
    char key;
    ssize_t got = read(tty, &key, 1);
    tcsetattr(tty, TCSANOW, &saved);
    return written > 0 && got == 1 ? 0 : 1;
}
