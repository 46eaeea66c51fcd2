// Test page for the Library: opens the workshop as page start-up will, binds a plain text area to the
// first scene of the open work so that real keystrokes reach the Writer, and looks at what IndexedDB holds.
import { Library } from '../../src/model/library';
import { eachStoredValue, sealedShape, shows, storePlain as storePlainIn } from './stores';

let library: Library;

/** Binds the text area to the open work's first scene: typed text goes into the shared text. */
function bindScene(area: HTMLTextAreaElement) {
  const text = () => library.writer.work.scenes[0].text;
  area.value = text().toString();
  area.oninput = (event) => {
    const input = event as InputEvent;
    if (input.inputType === 'insertText' && input.data) {
      text().insert(area.selectionStart - input.data.length, input.data);
    }
  };
}

function showState() {
  document.body.dataset.save = library.writer.state;
}

async function start() {
  // The samples have a test of their own; here the catalog holds only the author's works.
  library = await Library.open({ installExample: async () => undefined });
  const area = document.createElement('textarea');
  area.name = 'scene';
  document.getElementById('app')!.append(area);
  bindScene(area);
  let unsubscribe = library.writer.subscribe(showState);
  library.subscribe(() => {
    unsubscribe();
    unsubscribe = library.writer.subscribe(showState);
    showState();
  });
  showState();
  document.body.dataset.ready = 'true';
}

function state() {
  const work = library.writer.work;
  return {
    activeId: library.activeId,
    books: library.books.map(({ id, title, legacy, ready, archived }) => ({ id, title, legacy, ready, archived })),
    work: {
      title: work.title,
      chapters: work.chapters.map((id) => work.chapterTitles[id] ?? id),
      scenes: work.scenes.map((scene) => ({ title: scene.title, text: scene.text.toString() })),
    },
  };
}

async function create(title: string, chapter: string, scene: string) {
  const id = await library.create(title, chapter, scene);
  bindScene(document.querySelector('textarea')!);
  return id;
}

/** Every value of the catalog's "books" store, and the places in the origin's databases that show a needle. */
async function inspect(needles: string[]) {
  const books: ({ key: string } & ReturnType<typeof sealedShape>)[] = [];
  const found: string[] = [];
  await eachStoredValue(({ database, store, key, value }) => {
    if (shows(key, needles) || shows(value, needles)) found.push(`${database}/${store}/${String(key)}`);
    if (database === 'velm-library-local-v1' && store === 'books') books.push({ key: String(key), ...sealedShape(value) });
  });
  return { books, found };
}

/** Stores a marker in clear in a database of its own, to show that `inspect` finds clear text. */
const storePlain = (text: string) => storePlainIn('velm-test-plain', text);

(globalThis as unknown as { velmLibraryTest: unknown }).velmLibraryTest = { state, create, inspect, storePlain };
void start().catch((error: unknown) => {
  document.body.dataset.failure = error instanceof Error ? error.message : String(error);
});
