// The program each layer's link check links the whole layer library into:
// it only has to link, so a reference into a layer above fails the build.
int main() { return 0; }
