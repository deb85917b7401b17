#pragma once
// A static control that shows a GIF image and, when it holds more than one
// frame, animates it on a worker thread; other images OLE can load are shown
// still. Lives on the user-interface thread; the animation thread only draws
// into the shared off-screen surface (CGifAnimation) and invalidates the control.
#include <windows.h>

#include <memory>

#include "window/controls/ControlWindow.h"
#include "window/controls/GifAnimation.h"

class CAnimatedGif : public CControlWindow {
public:
    CAnimatedGif();
    ~CAnimatedGif() override;

    // A resource of the module (null: the program), e.g. id 201 of type "GIF".
    bool Load(UINT id, const wchar_t* type, HMODULE module = nullptr);
    // The caller keeps the memory; it is read during the call only.
    bool LoadFromMemory(HGLOBAL memory, size_t size);
    // Stores the speed factor; starts the animation (then false) or draws the
    // still picture (true when drawn).
    bool Draw(int speed = 1);
    void Stop();
    void Unload();

    SIZE GetImageSize() const { return m_size; }
    COLORREF GetBkColor() const { return m_animation->Background(); }
    size_t GetFrameCount() const { return m_animation->FrameCount(); }
    bool HasStillPicture() const { return m_animation->HasStill(); }
    bool IsAnimating() const { return m_animation->IsAnimating(); }
    // See CGifAnimation::DrawHook; set before Draw.
    void SetDrawHook(CGifAnimation::DrawHook hook) { m_animation->SetDrawHook(std::move(hook)); }
    // How long Stop waits for the animation thread (5000 ms).
    void SetStopLimit(DWORD limitMs) { m_stopLimitMs = limitMs; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    bool LoadStill(HGLOBAL memory, size_t size);
    bool PrepareSurface();

    std::shared_ptr<CGifAnimation> m_animation;
    SIZE m_size = {0, 0};
    int m_speed = 1;
    DWORD m_stopLimitMs = 5000;
};
