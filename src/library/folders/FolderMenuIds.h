#pragma once

/** Result ids of a folder row's context menu. Each action and each genre list has
    its own range, so no genre count can make two items share an id.
*/
namespace FolderMenuIds
{
enum : int
{
    scan = 1,
    reveal = 2,
    copyPath = 3,
    removeOrSubfolderDrums = 4, // "Remove Folder" on a root, drum marking on a subfolder
    rootDrums = 5,
    anotherDrive = 6, // what is mounted at an offline drive's place, and how to add it
    whichDrive = 7,   // the question of a drive at an offline drive's place that cannot be told
    clearGenre = 199,
    setType = 300,
    setGenreFirst = 10000,
    pinGenreFirst = 20000,
    maxGenres = 10000 // genres beyond this many get no menu item
};

enum class Action
{
    none,
    scan,
    reveal,
    copyPath,
    removeOrSubfolderDrums,
    rootDrums,
    anotherDrive,
    whichDrive,
    clearGenre,
    setType,
    setGenre,
    pinGenre
};

struct Decoded
{
    Action action = Action::none;
    int genreIndex = -1; // for setGenre and pinGenre
};

/** The action of a result id, given how many genre names the menu listed. Ids that
    belong to no item, and genre ids past the list, give Action::none.
*/
inline Decoded decode (int id, int genreCount) noexcept
{
    const int listed = genreCount < maxGenres ? genreCount : maxGenres;
    switch (id)
    {
    case scan:
        return {Action::scan};
    case reveal:
        return {Action::reveal};
    case copyPath:
        return {Action::copyPath};
    case removeOrSubfolderDrums:
        return {Action::removeOrSubfolderDrums};
    case rootDrums:
        return {Action::rootDrums};
    case anotherDrive:
        return {Action::anotherDrive};
    case whichDrive:
        return {Action::whichDrive};
    case clearGenre:
        return {Action::clearGenre};
    case setType:
        return {Action::setType};
    default:
        break;
    }
    if (id >= setGenreFirst && id < setGenreFirst + listed)
        return {Action::setGenre, id - setGenreFirst};
    if (id >= pinGenreFirst && id < pinGenreFirst + listed)
        return {Action::pinGenre, id - pinGenreFirst};
    return {};
}
} // namespace FolderMenuIds
