// Imports an old installation into the data folder:
//
//   node src/backend/migrar.mjs <pasta antiga> <pasta de dados>
//
// The old folder holds projetos.json and, maybe, a conversas/ folder; it is
// only read. conversas/ is copied first and projetos.json last, through a
// temporary file renamed into place: projetos.json in the data folder is the
// mark of a finished import, so after any failure it is absent and the
// import is offered again at the next start.
//
// The copy holds no symbolic links: one copied as a link would let the new
// installation write into the old one's files. A link that really lands
// inside the old folder is copied as what it points to; any other (leading
// out, dangling, or looping) is skipped and named on stderr.
//
// Exit 0 on success, with one line on stderr per skipped entry; otherwise one
// line in Portuguese on stderr and exit 1 (2 for a wrong command line).

import {
  chmodSync, closeSync, copyFileSync, fsyncSync, lstatSync, mkdirSync, openSync, readdirSync, readFileSync,
  realpathSync, renameSync, rmSync, statSync, unlinkSync, utimesSync, writeFileSync,
} from 'node:fs';
import { isAbsolute, join, relative, resolve, sep } from 'node:path';

function motivo(erro) {
  return erro?.code ?? erro?.message ?? String(erro);
}

function tipoDe(caminho) {
  try {
    const info = statSync(caminho);
    return info.isDirectory() ? 'pasta' : info.isFile() ? 'arquivo' : 'outro';
  } catch (erro) {
    if (erro.code === 'ENOENT' || erro.code === 'ENOTDIR') return 'ausente';
    throw erro;
  }
}

function lerProjetosAntigos(pastaAntiga) {
  const arquivo = join(pastaAntiga, 'projetos.json');
  if (tipoDe(arquivo) !== 'arquivo') return { erro: 'a pasta antiga não tem projetos.json' };
  let conteudo;
  try {
    conteudo = readFileSync(arquivo);
  } catch (erro) {
    return { erro: `não foi possível ler projetos.json da pasta antiga (${motivo(erro)})` };
  }
  // A half-written old file would otherwise become the mark of a finished import.
  try {
    JSON.parse(conteudo.toString('utf8'));
  } catch {
    return { erro: 'o projetos.json da pasta antiga não é um JSON válido' };
  }
  return { conteudo };
}

function ehLink(caminho) {
  try {
    return lstatSync(caminho).isSymbolicLink();
  } catch (erro) {
    if (erro.code === 'ENOENT' || erro.code === 'ENOTDIR') return false;
    throw erro;
  }
}

// The folder itself counts as inside.
function dentroDe(pasta, caminho) {
  const trecho = relative(pasta, caminho);
  return trecho === '' || (!isAbsolute(trecho) && trecho !== '..' && !trecho.startsWith(`..${sep}`));
}

function ignorar(copia, porque, nome) {
  copia.ignorados.push(`ignorado (${porque}): ${nome}`);
}

// A previous, interrupted import may have left this file behind, maybe
// read-only: it is removed rather than opened for writing, as cp with force does.
function copiarArquivo(origem, info, destino) {
  rmSync(destino, { force: true });
  copyFileSync(origem, destino);
  utimesSync(destino, info.atime, info.mtime);
}

function copiarPasta(copia, origem, info, destino, nome, abertas) {
  let criada = true;
  try {
    mkdirSync(destino);
  } catch (erro) {
    // A folder left by an interrupted import is filled again.
    if (erro.code !== 'EEXIST' || !lstatSync(destino).isDirectory()) throw erro;
    criada = false;
  }
  for (const item of readdirSync(origem).sort()) {
    copiarEntrada(copia, join(origem, item), join(destino, item), `${nome}/${item}`, [...abertas, origem]);
  }
  // Only now: a read-only folder would refuse its own contents.
  if (criada) chmodSync(destino, info.mode);
}

// `origem` lies in a folder reached by its real path, so unless it is a link
// it is its own real path; `abertas` are the real paths of the folders being
// copied around it, which a link must not lead back into.
function copiarEntrada(copia, origem, destino, nome, abertas) {
  // An older version of this script copied links as links; one left behind
  // is replaced (or just removed, if its entry is now skipped).
  if (ehLink(destino)) unlinkSync(destino);
  let info = lstatSync(origem);
  let real = origem;
  if (info.isSymbolicLink()) {
    try {
      real = realpathSync(origem);
    } catch (erro) {
      if (erro.code === 'ENOENT' || erro.code === 'ENOTDIR') return ignorar(copia, 'link quebrado', nome);
      if (erro.code === 'ELOOP') return ignorar(copia, 'ciclo de links', nome);
      throw erro;
    }
    // Judged by where it really lands, so neither ".." nor a link in the
    // middle of the way lets it out.
    if (!dentroDe(copia.antiga, real)) return ignorar(copia, 'link para fora da pasta antiga', nome);
    info = statSync(real);
  }
  // Only a link can lead here (overlapping folders are refused before), and
  // copying the copy while it grows would never end.
  if (dentroDe(copia.destino, real)) return ignorar(copia, 'dentro da pasta de dados', nome);
  if (info.isDirectory()) {
    if (abertas.includes(real)) return ignorar(copia, 'ciclo de links', nome);
    return copiarPasta(copia, real, info, destino, nome, abertas);
  }
  if (info.isFile()) return copiarArquivo(real, info, destino);
  throw new Error(`${nome} não é arquivo nem pasta`);
}

function copiarConversas(pastaAntiga, pastaDados) {
  const origem = join(pastaAntiga, 'conversas');
  const tipo = tipoDe(origem);
  // A dangling link goes on, to be named as skipped.
  if (tipo === 'ausente' && !ehLink(origem)) return {};
  if (tipo === 'arquivo' || tipo === 'outro') return { erro: 'conversas na pasta antiga não é uma pasta' };
  try {
    const antiga = realpathSync(pastaAntiga);
    const destino = join(realpathSync(pastaDados), 'conversas');
    if (tipo === 'pasta') {
      const realOrigem = realpathSync(origem);
      if (dentroDe(realOrigem, destino) || dentroDe(destino, realOrigem)) {
        return { erro: 'não foi possível copiar as conversas (a pasta de dados e a antiga se sobrepõem)' };
      }
    }
    const copia = { antiga, destino, ignorados: [] };
    copiarEntrada(copia, join(antiga, 'conversas'), destino, 'conversas', []);
    return { ignorados: copia.ignorados };
  } catch (erro) {
    return { erro: `não foi possível copiar as conversas (${motivo(erro)})` };
  }
}

function sincronizar(caminho) {
  const fd = openSync(caminho, 'r');
  try {
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
}

function gravarProjetos(pastaDados, conteudo) {
  const destino = join(pastaDados, 'projetos.json');
  const temporario = join(pastaDados, `.projetos.json.${process.pid}.tmp`);
  try {
    writeFileSync(temporario, conteudo, { flag: 'wx' });
    sincronizar(temporario);
    renameSync(temporario, destino);
    sincronizar(pastaDados);
    return {};
  } catch (erro) {
    rmSync(temporario, { force: true });
    return { erro: `não foi possível gravar projetos.json (${motivo(erro)})` };
  }
}

function migrar(pastaAntiga, pastaDados) {
  if (tipoDe(pastaAntiga) !== 'pasta') return { erro: `pasta antiga não encontrada: ${pastaAntiga}` };
  const projetos = lerProjetosAntigos(pastaAntiga);
  if (projetos.erro) return projetos;
  try {
    mkdirSync(pastaDados, { recursive: true });
  } catch (erro) {
    return { erro: `não foi possível criar a pasta de dados (${motivo(erro)})` };
  }
  const conversas = copiarConversas(pastaAntiga, pastaDados);
  if (conversas.erro) return conversas;
  const gravados = gravarProjetos(pastaDados, projetos.conteudo);
  if (gravados.erro) return gravados;
  return conversas;
}

function emUmaLinha(texto) {
  return `${texto.replace(/[\r\n]+/g, ' ')}\n`;
}

function principal(argumentos) {
  if (argumentos.length !== 2 || argumentos.some((a) => a === '')) {
    process.stderr.write('uso: node migrar.mjs <pasta antiga> <pasta de dados>\n');
    return 2;
  }
  let resultado;
  try {
    resultado = migrar(resolve(argumentos[0]), resolve(argumentos[1]));
  } catch (erro) {
    resultado = { erro: `falha inesperada na importação (${motivo(erro)})` };
  }
  if (!resultado.erro) {
    // Skipped entries are no failure, so they are named only when the import
    // stands: after a failure stderr keeps to its single line.
    for (const linha of resultado.ignorados ?? []) process.stderr.write(emUmaLinha(linha));
    return 0;
  }
  process.stderr.write(emUmaLinha(resultado.erro));
  return 1;
}

process.exitCode = principal(process.argv.slice(2));
