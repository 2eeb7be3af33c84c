// Linked with the whole of one layer's library and those below it only: a
// call from the layer into one above it has nothing to link against here.
int main() {
    return 0;
}
