// Which recognition model the panel uses and how it is loaded: a model from
// the model hub or a model folder on this computer (served by the host), its
// weight type and the recognition language, kept in the plug-in's store.
import { computed, reactive, ref, watch } from 'vue';
import { LANGUAGES } from './languages.js';
import { ensureModel as loadSharedModel, modelState as model } from './recognizer.js';
import { missingModelFiles, weightTypes } from './subtitles.js';
import { MODELS as HUB_MODELS } from '../models.js';
import { tr } from '../texts.js';

export const HUB_TYPES = ['q4', 'q8', 'fp32'];

/** `api()` answers the plug-in API (files, dialogs, store, fileUrl). */
export function createModelChoice(api) {
  const settings = reactive({ source: 'hub', hubModel: 'whisper-small', localFolder: '', dtype: 'q4', language: 'auto' });
  const localTypes = ref([]);

  const hubEntry = computed(() => HUB_MODELS.find((m) => m.id === settings.hubModel) ?? HUB_MODELS[0]);
  const weightOptions = computed(() => (settings.source === 'local' ? localTypes.value : HUB_TYPES));
  const folderName = computed(() => settings.localFolder.split(/[\\/]/).filter(Boolean).pop() ?? '');
  const modelKey = computed(() => (settings.source === 'local' ? `local:${settings.localFolder}:${settings.dtype}` : `hub:${settings.hubModel}:${settings.dtype}`));
  const modelReady = computed(() => model.loadedKey === modelKey.value && !model.loading);
  const canLoad = computed(() => !model.loading && (settings.source === 'hub' || (settings.localFolder && localTypes.value.length)));

  watch(weightOptions, (types) => {
    if (types.length && !types.includes(settings.dtype)) settings.dtype = types[0];
  });

  // A model error belongs to the model it was met with: choosing another
  // source, model or weight type no longer shows it.
  function setModelError(text) {
    Object.assign(model, { error: text, errorKey: modelKey.value });
  }
  const modelError = computed(() => (model.error && model.errorKey === modelKey.value ? model.error : ''));

  function saveSettings() {
    const { source, hubModel, localFolder, dtype, language } = settings;
    Promise.resolve()
      .then(() => api().store.set('settings', { source, hubModel, localFolder, dtype, language }))
      .catch(() => {});
  }

  async function readFolder(folder) {
    const files = await api().files.list(folder);
    const onnx = await api().files.list(`${folder.replace(/[\\/]+$/, '')}/onnx`).catch(() => []);
    return { files, onnx };
  }

  async function useFolder(folder, pickedNow) {
    try {
      const { files, onnx } = await readFolder(folder);
      const missing = missingModelFiles(files, onnx);
      if (missing.length) {
        if (pickedNow) setModelError(tr('所选文件夹不是 Whisper 模型文件夹，缺少: {files}', { files: missing.join(', ') }));
        return;
      }
      settings.localFolder = folder;
      settings.source = 'local';
      localTypes.value = weightTypes(onnx);
      if (!localTypes.value.includes(settings.dtype)) settings.dtype = localTypes.value[0];
      model.error = '';
      saveSettings();
    } catch (e) {
      if (pickedNow) setModelError(tr('读取模型文件夹失败: {error}', { error: e?.message ?? e }));
    }
  }

  async function chooseFolder() {
    let folder;
    try {
      folder = await api().dialogs.open({ title: tr('选择本地模型文件夹'), directory: true, defaultPath: settings.localFolder || undefined });
    } catch (e) {
      setModelError(tr('无法打开文件夹选择框: {error}', { error: e?.message ?? e }));
      return;
    }
    if (!folder || typeof folder !== 'string') return;
    await useFolder(folder, true);
  }

  function modelOptions() {
    if (settings.source === 'local') {
      const folder = settings.localFolder.replace(/[\\/]+$/, '');
      const cut = Math.max(folder.lastIndexOf('/'), folder.lastIndexOf('\\'));
      const parent = cut > 0 ? folder.slice(0, cut) : folder.slice(0, cut + 1) || '/';
      // The host serves the parent folder; the model name is the folder's own,
      // as it is (the worker encodes it into the address).
      return { modelId: folderName.value, allowRemote: false, localModelBase: api().fileUrl(parent), dtype: settings.dtype };
    }
    return { modelId: hubEntry.value.huggingFaceId, allowRemote: true, dtype: settings.dtype };
  }

  function ensureModel() {
    if (modelReady.value) return Promise.resolve();
    const options = modelOptions();
    return loadSharedModel(modelKey.value, options).then(saveSettings);
  }

  async function loadOnly() {
    try {
      await ensureModel();
    } catch {
      // Shown in the download area.
    }
  }

  async function loadSettings() {
    try {
      const saved = await api().store.get('settings');
      if (!saved || typeof saved !== 'object') return;
      if (HUB_MODELS.some((m) => m.id === saved.hubModel)) settings.hubModel = saved.hubModel;
      if (LANGUAGES.some((l) => l.code === saved.language)) settings.language = saved.language;
      if (typeof saved.dtype === 'string') settings.dtype = saved.dtype;
      if (typeof saved.localFolder === 'string' && saved.localFolder) await useFolder(saved.localFolder, false);
      if (saved.source === 'hub' || (saved.source === 'local' && localTypes.value.length)) settings.source = saved.source;
    } catch {
      // No store (a plain browser): the defaults stand.
    }
  }

  return {
    settings, localTypes, model, modelError, hubEntry, weightOptions, folderName, modelReady, canLoad,
    chooseFolder, ensureModel, loadOnly, loadSettings, saveSettings,
  };
}
