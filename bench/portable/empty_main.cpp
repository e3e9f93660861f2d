// A program that does nothing: its whole-process time is what starting and
// ending a process costs, on Linux and under Wine alike.
int main() {
    return 0;
}
