/*
 * Tests a sound manager that plays clips through a growing pool of sources and switches the
 * ambient track with the clock's phase. A play call takes a free pooled source or makes one,
 * places it at its target and starts the clip; the source then follows the target and frees itself
 * when the clip ends or the target is gone. The headless device keeps a history of what was
 * played, and the tests read their results from it. World frames must be stepped for a source to
 * follow or come free.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/game_object.h"
#include "world_fixture.h"

namespace amble::testing {
namespace {

class SoundTest : public WorldFixture {
 protected:
  SoundTest() {
    makeRegistryObject();
    // The short clip lets a source come free within a few frames; the long one keeps it busy for
    // the whole of a test.
    shortClip = engine::AudioClip::silence("short", 0.1);
    longClip = engine::AudioClip::silence("long", 5);
  }
  // Steps until every pooled source is free again.
  void untilAllFree() {
    // The bound turns a source that never comes free into a failure instead of an endless loop.
    for (int i = 0; i < 1000; ++i) {
      bool busy = false;
      for (auto& p : sound->audioPool) busy = busy || p->isWorking;
      if (!busy) return;
      w.frames(1);
    }
    // Leaves this helper but not the calling test, which goes on to its own checks.
    FAIL() << "pooled sources never came free";
  }
  // Picks out one source's sounds by object id, in history order. Finished sounds are included, so
  // this also works after the source was released.
  std::vector<engine::PlayedSound> playedOn(const PoolAudioSource& p) {
    std::vector<engine::PlayedSound> out;
    for (auto& s : device().history()) {
      if (s.info.source == p.aSource->objectId()) out.push_back(s);
    }
    return out;
  }

  std::shared_ptr<engine::AudioClip> shortClip, longClip;
};

// Goes through the fields by member pointer. The paths, with the spelling of "succcess", have to
// match the content folder, because each clip must really load.
TEST_F(SoundTest, ClipsAreLoadedFromTheirPaths) {
  struct Case {
    engine::AssetRef<engine::AudioClip> AudioEventsManager::*field;
    const char* path;
  };
  const Case cases[] = {
      {&AudioEventsManager::stepSound, "Audio/onestep"},  {&AudioEventsManager::click, "Audio/click"},
      {&AudioEventsManager::pickUpSound, "Audio/pickup"}, {&AudioEventsManager::sucessSound, "Audio/succcess"},
      {&AudioEventsManager::countSound, "Audio/count"},   {&AudioEventsManager::loseSound, "Audio/lose"},
      {&AudioEventsManager::dayAmbient, "Audio/cityday"}, {&AudioEventsManager::nightAmbient, "Audio/citynight"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto& ref = (*sound).*(c.field);
    EXPECT_EQ(ref.path, c.path);
    ASSERT_TRUE(ref.asset);
    EXPECT_GT(ref.asset->length(), 0);
  }
}

TEST_F(SoundTest, MissingClipsStayEmptyAndPlayNothing) {
  std::filesystem::path empty = std::filesystem::temp_directory_path() / "amble-world-no-audio";
  std::filesystem::create_directories(empty);
  // The root changes before the second manager is added, so that one finds no clips. The fixture's
  // own manager already exists, and the fixture's destructor puts the root back.
  engine::Resources::setRoot(empty);
  engine::GameObject& go = w->createObject("Other");
  auto& other = go.addComponent<AudioEventsManager>();
  EXPECT_FALSE(other.click);
  EXPECT_EQ(other.PlaySound(other.click, &go.transform(), 0, 10), nullptr);
  other.interact();
  other.lose();
  EXPECT_TRUE(other.audioPool.empty());
  // An empty clip is turned away before a source is taken, so even a manager with loaded clips
  // keeps its pool empty.
  EXPECT_EQ(sound->PlaySound(std::shared_ptr<engine::AudioClip>(), &go.transform(), 1, 10), nullptr);
  EXPECT_TRUE(sound->audioPool.empty());
  std::filesystem::remove_all(empty);
}

// A source counts as busy from the moment of the call, with no frame in between, so two calls in a
// row can't share one.
TEST_F(SoundTest, SameFrameSoundsTakeDifferentSourcesAndAFreeOneIsReused) {
  PoolAudioSource* first = sound->PlaySound(shortClip, &sound->transform(), 0, 10);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isWorking);
  EXPECT_TRUE(first->gameObject().activeSelf());
  EXPECT_EQ(first->transform().parent(), &sound->transform());
  untilAllFree();
  EXPECT_FALSE(first->gameObject().activeSelf());

  PoolAudioSource* a = sound->PlaySound(shortClip, &sound->transform(), 0, 10);
  PoolAudioSource* b = sound->PlaySound(shortClip, &sound->transform(), 0, 10);
  // The free source is taken before a new one is made; the second call finds none free and appends
  // its source to the pool.
  EXPECT_EQ(a, first);
  EXPECT_NE(b, a);
  ASSERT_EQ(sound->audioPool.size(), 2u);
  EXPECT_EQ(sound->audioPool[1].get(), b);
}

// The search for a free source favours the newest: with three free, the third is taken first and
// then the second.
TEST_F(SoundTest, TheLatestFreeSourceIsReused) {
  std::vector<PoolAudioSource*> made;
  for (int i = 0; i < 3; ++i) made.push_back(sound->PlaySound(shortClip, &sound->transform(), 0, 10));
  ASSERT_EQ(sound->audioPool.size(), 3u);
  untilAllFree();
  EXPECT_EQ(sound->PlaySound(shortClip, &sound->transform(), 0, 10), made[2]);
  EXPECT_EQ(sound->PlaySound(shortClip, &sound->transform(), 0, 10), made[1]);
  EXPECT_EQ(sound->audioPool.size(), 3u);
}

TEST_F(SoundTest, ReleasedOnceTheClipHasPlayed) {
  PoolAudioSource* p = sound->PlaySound(shortClip, &sound->transform(), 0, 10);
  EXPECT_FLOAT_EQ(p->timeToDisable, 0.1f);
  // At exactly the clip's length the source is still busy; the release may take up to two more
  // frames.
  w.seconds(0.1);
  EXPECT_TRUE(p->isWorking);
  w.frames(2);
  EXPECT_FALSE(p->isWorking);
  EXPECT_FALSE(p->gameObject().activeSelf());
  auto played = playedOn(*p);
  ASSERT_EQ(played.size(), 1u);
  EXPECT_TRUE(played[0].info.oneShot);
}

TEST_F(SoundTest, AFootstepFollowsTheBody) {
  engine::GameObject& body = w->createObject("Body");
  body.transform().setPosition({3, 0, 4});
  PoolAudioSource* p = sound->PlaySound(longClip, &body.transform(), 1, 10);
  // Checked before a frame is stepped: the source is put in place within the call, so the clip
  // starts at the body and not at the origin or an earlier spot.
  EXPECT_EQ(p->transform().position(), (engine::Vector3{3, 0, 4}));
  auto played = playedOn(*p);
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].info.spatialBlend, 1);
  EXPECT_EQ(played[0].info.maxDistance, 10);
  EXPECT_EQ(played[0].info.position, (engine::Vector3{3, 0, 4}));
  // The position must match after each single frame, so the source may not trail a frame behind
  // the body.
  for (int i = 1; i <= 5; ++i) {
    body.transform().setPosition({3.f + float(i), 0, 4});
    w.frames(1);
    EXPECT_EQ(p->transform().position(), (engine::Vector3{3.f + float(i), 0, 4}));
  }
  EXPECT_TRUE(p->isWorking);
}

TEST_F(SoundTest, ADestroyedTargetReleasesItsSourceAtOnce) {
  engine::GameObject& body = w->createObject("Body");
  // The clip lasts 5 seconds and just a few frames are run, so nothing but the loss of the target
  // can free the source.
  PoolAudioSource* p = sound->PlaySound(longClip, &body.transform(), 1, 10);
  w.frames(3);
  ASSERT_TRUE(p->isWorking);
  w->destroy(body);
  w.frames(1);  // destroyed at the end of this frame
  w.frames(1);
  EXPECT_FALSE(p->isWorking);
  EXPECT_FALSE(p->gameObject().activeSelf());
  EXPECT_EQ(sound->PlaySound(shortClip, &sound->transform(), 0, 10), p);
  EXPECT_EQ(sound->audioPool.size(), 1u);
}

// The spatial settings live on the pooled source and outlast a sound, so each play call must write
// them again: here 1 and 25 become 0 and 10.
TEST_F(SoundTest, AReusedSourcePlaysAFlatClickAfterAPositionalFootstep) {
  engine::GameObject& body = w->createObject("Body");
  PoolAudioSource* step = sound->PlaySound(shortClip, &body.transform(), 1, 25);
  EXPECT_EQ(step->aSource->spatialBlend, 1);
  EXPECT_EQ(step->aSource->maxDistance, 25);
  untilAllFree();
  PoolAudioSource* click = sound->PlaySound(sound->click, &sound->transform(), 0, 10);
  ASSERT_EQ(click, step);
  EXPECT_EQ(click->is3d, 0);
  EXPECT_EQ(click->aSource->spatialBlend, 0);
  EXPECT_EQ(click->aSource->maxDistance, 10);
  auto played = playedOn(*click);
  // The history spans both uses of the source: entry 0 is the footstep and entry 1 the click.
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[1].info.clip, "Audio/click");
  EXPECT_FALSE(played[1].info.positional());
  EXPECT_EQ(played[1].info.maxDistance, 10);
}

TEST_F(SoundTest, ShortcutsPlayTheirClipsFlatAtTheManager) {
  struct Case {
    void (AudioEventsManager::*play)();
    const char* clip;
  };
  const Case cases[] = {{&AudioEventsManager::interact, "Audio/click"},
                        {&AudioEventsManager::pickup, "Audio/pickup"},
                        {&AudioEventsManager::success, "Audio/succcess"},
                        {&AudioEventsManager::lose, "Audio/lose"}};
  // Away from the origin, so a sound left at the default position would fail the check.
  sound->transform().setPosition({1, 2, 3});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    device().clearHistory();
    ((*sound).*(c.play))();
    auto playing = device().playing();
    ASSERT_FALSE(playing.empty());
    // The last sound in the playing list stands for the one this shortcut has just started.
    const auto& last = playing.back();
    EXPECT_EQ(last.info.clip, c.clip);
    EXPECT_FALSE(last.info.positional());
    EXPECT_EQ(last.info.maxDistance, 10);
    EXPECT_EQ(last.info.position, (engine::Vector3{1, 2, 3}));
  }
}

TEST_F(SoundTest, PooledSourcesAreCopiesOfTheTemplate) {
  engine::GameObject& tpl = w->createObject("SourceTemplate", &sound->transform());
  // The template stays inactive and is never played itself; its copies are switched on when they
  // are used.
  tpl.setActive(false);
  auto& player = tpl.addComponent<engine::AudioSource>();
  player.volume = 0.5f;
  player.playOnAwake = false;
  tpl.addComponent<PoolAudioSource>().aSource = &player;
  sound->audioSourceTemplate = &tpl;

  PoolAudioSource* p = sound->PlaySound(shortClip, &sound->transform(), 1, 12);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(&p->gameObject(), &tpl);
  EXPECT_FALSE(tpl.activeSelf());
  ASSERT_TRUE(p->aSource);
  // The template's reference points to its own player. A copy must point to the player on its own
  // object, or all copies would play through the template.
  EXPECT_EQ(&p->aSource->gameObject(), &p->gameObject());
  EXPECT_EQ(p->aSource->volume, 0.5f);
  EXPECT_EQ(p->aSource->maxDistance, 12);
  EXPECT_EQ(tpl.getComponent<PoolAudioSource>()->isWorking, false);
}

TEST_F(SoundTest, AmbienceFollowsThePhaseAndRestartsOnEveryCall) {
  struct Case {
    Daytime phase;
    const char* clip;
  };
  const Case cases[] = {{Daytime::day, "Audio/cityday"},
                        {Daytime::morningevening, "Audio/cityday"},
                        {Daytime::duskdawn, "Audio/citynight"},
                        {Daytime::night, "Audio/citynight"}};
  w.frames(1);  // the clock's first frame sets the ambience once by itself
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    // The phase is written directly, without moving the date, so the choice of clip is tested
    // apart from the clock's reckoning.
    clock->nowTime = c.phase;
    sound->SetAmbientMusic();
    EXPECT_EQ(ambient->clip.path, c.clip);
    EXPECT_TRUE(ambient->isPlaying());
  }
  clock->nowTime = Daytime::day;
  // Moves time on, so the sounds started in the loop above fall before t0 and are left out of the
  // count.
  w.frames(1);
  double t0 = w->time().time;
  sound->SetAmbientMusic();
  // Lets the first track advance, so that position 0 on the second one shows a restart from the
  // beginning.
  w.frames(10);
  sound->SetAmbientMusic();
  std::vector<engine::PlayedSound> ambience;
  for (auto& s : device().history()) {
    if (s.info.source == ambient->objectId() && s.info.startTime >= t0) ambience.push_back(s);
  }
  ASSERT_EQ(ambience.size(), 2u);
  EXPECT_EQ(ambience[0].info.clip, "Audio/cityday");
  EXPECT_TRUE(ambience[0].stopped);
  EXPECT_EQ(ambience[1].info.clip, "Audio/cityday");
  EXPECT_TRUE(ambience[1].playing());
  EXPECT_EQ(ambience[1].position, 0);
}

// No frame is stepped in this test, because the clock's first frame would set the ambience by
// itself.
TEST_F(SoundTest, AmbienceNeedsThePlayerAndTheClock) {
  sound->clock = nullptr;
  sound->SetAmbientMusic();  // no phase to pick by: no effect
  EXPECT_FALSE(ambient->isPlaying());
  sound->clock = clock;
  // Clears the manager's reference alone; the fixture's handle still reaches the player to see
  // that it stays silent.
  sound->ambientPlayer = nullptr;
  sound->SetAmbientMusic();  // nothing to play on
  EXPECT_FALSE(ambient->isPlaying());
}

}  // namespace
}  // namespace amble::testing
