// Stand-in debugger host for "-adef" (placeholder until the mailbox lands).
int main() { return 0; }
