/*
 * Forwards the HeldRows interface that LibraryFileKeeper works through to one ComponentIntegrator,
 * so the keeper needs no knowledge of that class. Two queries read the integrator's fields
 * directly; the other calls go to its method of the same or a similar name. The adapter keeps no
 * rows, edits or locks of its own, so results and side effects are those of the integrator at the
 * moment of the call.
 */
#pragma once

#include "ComponentIntegrator.h"
#include "library/libraryfile/LibraryFileKeeper.h"

/** The library file's keeper reaches the rows and edits the window holds through the
    integrator that holds them. */
class IntegratorHeldRows : public LibraryFileKeeper::HeldRows
{
public:
    explicit IntegratorHeldRows (ComponentIntegrator& owner)
        : integrator (owner) {}

    /* A reference to the integrator's own list, not a copy: later changes to that list show
       through it. */
    const CompactFileList& fileList() const override { return integrator.globalFileList; }
    bool fileListRead() const override { return integrator.globalFileListRead; }

    int unsavedEditCount() const override { return integrator.getUnsavedEditCount(); }
    LibraryFiller unsavedEditsSnapshot() const override { return integrator.unsavedEditsSnapshot(); }
    UnsavedEdits copyOfUnsavedEdits() const override { return integrator.copyOfUnsavedEdits(); }
    void mirrorUnsavedEditsInto (SqliteDatabase* copy) override { integrator.mirrorUnsavedEditsInto (copy); }
    void mirrorUnsavedEditsLater (std::shared_ptr<WaitingEdits> queue, const juce::File& copy) override
    {
        integrator.mirrorUnsavedEditsLater (std::move (queue), copy);
    }
    bool unsavedEditsAllMirrored() const override { return integrator.unsavedEditsAllMirrored(); }
    void forgetUnsavedEditsWritten (const UnsavedEdits& written) override { integrator.forgetUnsavedEditsWritten (written); }
    int saveUnsavedEdits() override { return integrator.saveUnsavedEdits(); }

    bool writeHeldLibraryInto (SqliteDatabase& fresh) override { return integrator.writeHeldLibraryInto (fresh); }
    bool writeUnsavedEditsInto (SqliteDatabase& fresh) override { return integrator.writeUnsavedEditsInto (fresh); }

    void holdAnalysisInBackground() override { integrator.holdAnalysisInBackground(); }
    void reloadFileListInBackground() override { integrator.reloadGlobalFileListInBackground(); }
    void refreshFromLibrary() override { integrator.refreshFromLibrary(); }
    void refreshFromLibraryInBackground() override { integrator.refreshFromLibraryInBackground(); }

private:
    /* Not owned: the integrator must outlive this object, since every override goes through the
       reference. */
    ComponentIntegrator& integrator;
};
