// Placeholder translation unit until the engine lands.
namespace whisperengine {
int engineVersion() { return 0; }
}
