// The local server's media reader over the copy-to/play-to controller and a real folder library: the test
// puts its files in m_folder, then OpenLibrary has the controller read the library, checks its albums, and
// puts every item of the first album (its photos, then its videos) on the playlist.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "ViVavid/C2P2FileReader.h"
#include "ViVavid/CopyToPlayToController.h"
#include "photos/PhotoFixtures.h"
#include "platform/photos/AssetsLibrary.h"
#include "ui/UiFixture.h"

namespace NUI_Test {

class FileReaderTest : public PL_Test::UiTest {
 protected:
  void TearDown() override {
    m_readerRef.Reset();
    m_controller.Reset();
    PL::AssetsLibrary::SetDefaultRoot({});
    PL_Test::UiTest::TearDown();
  }

  // The controller over m_folder's library with its items read: albums of them, photos and videos in the
  // first; the reader made over the controller, the first album whole on the playlist.
  void OpenLibrary(size_t albums, size_t photos, size_t videos) {
    PL::AssetsLibrary::SetDefaultRoot(m_folder.Root());
    m_controller = PL::Make<CopyToPlayToController>(nullptr, nullptr, nullptr);
    MediaAssetsModel* model = m_controller->mMediaAssetsModel();
    model->fetchMediaAssetsForAssetType(2);
    ASSERT_TRUE(Loop().RunUntil([&] { return !model->IsReading() && !model->mIsInitialAssetFetch(); },
                                std::chrono::seconds(30)));
    Loop().RunPending();
    m_groups = model->mAssetGroups();
    ASSERT_EQ(m_groups.size(), albums);
    m_photos = model->GetMediaAssetsForAssetGroup(m_groups[0].Get(), 0).value_or(MediaAssetList());
    m_videos = model->GetMediaAssetsForAssetGroup(m_groups[0].Get(), 1).value_or(MediaAssetList());
    ASSERT_EQ(m_photos.size(), photos);
    ASSERT_EQ(m_videos.size(), videos);
    m_readerRef = CUIC2P2FileReader::Make(m_controller.Get());
    m_reader = dynamic_cast<CUIC2P2FileReader*>(m_readerRef.Get());
    PL::MonitorGuard g(m_controller->Lock());
    m_controller->mSelectedAssetPlaylist = m_photos;
    for (const auto& video : m_videos) m_controller->mSelectedAssetPlaylist.push_back(video);
  }

  // Length first, then chunks of chunkSize bytes, as the server does; stops at the first failed read.
  std::vector<uint8_t> FetchInChunks(const std::string& path, size_t chunkSize) {
    const CSE_UAL_Desc8 name(path.c_str());
    const uint64_t total = m_reader->SE_GetFileLength(name);
    std::vector<uint8_t> out;
    std::vector<uint8_t> chunk(chunkSize);
    while (out.size() < total) {
      uint64_t n = std::min<uint64_t>(chunk.size(), total - out.size());
      if (SE::SE_Failed(m_reader->SE_ReadFileData(name, out.size(), n, chunk.data())) || n == 0) break;
      out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
  }
  // The re-encoding the controller keeps for fileId, or nothing.
  std::vector<uint8_t> Cached(int32_t fileId) {
    PL::MonitorGuard g(m_controller->Lock());
    auto it = m_controller->mAssetBufferDic.find(fileId);
    return it == m_controller->mAssetBufferDic.end() ? std::vector<uint8_t>() : it->second;
  }

  Photo_Test::LibraryFolder m_folder;
  PL::Ref<CopyToPlayToController> m_controller;
  SE_Ref<SE_C2P2::ISE_C2P2FileReader> m_readerRef;
  CUIC2P2FileReader* m_reader = nullptr;
  std::vector<PL::Ref<PL::AssetsGroup>> m_groups;
  MediaAssetList m_photos, m_videos;
};

}  // namespace NUI_Test
