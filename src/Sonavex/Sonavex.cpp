// Placeholder translation unit until the library's parts land.
namespace sonavex {
int libraryVersion()
{
    return 0;
}
} // namespace sonavex
