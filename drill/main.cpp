// mirodane: a flash-word reading drill.
int main() { return 0; }
