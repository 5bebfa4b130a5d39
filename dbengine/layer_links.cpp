// Linked with every object of one engine layer and the layers below it
// alone (dbengine/CMakeLists.txt): it links only while no layer calls into a
// higher one.
int main() { return 0; }
